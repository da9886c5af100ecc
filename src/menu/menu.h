// The OSD menu.
#pragma once

// One step of the menu state machine; called once per main-loop turn.
void menu_step();
