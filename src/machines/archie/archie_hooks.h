// The Archimedes support as core services call it.
#pragma once

void archie_start();
void archie_service();
