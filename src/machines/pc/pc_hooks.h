// The PC core support as core services call it.
#pragma once

void qx486_config_load();
void qx486_start();
void qx486_sector_service();
// The CMOS boot flag that the configuration string's OX2 item drives.
void qx486_set_boot_flag(int flag);
