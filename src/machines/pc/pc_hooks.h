// The PC core support as core services call it.
#pragma once

void qx486_config_load();
void qx486_start();
void qx486_sector_service();
// The CMOS boot flag that the configuration string's OX2 item drives.
void qx486_set_boot_flag(int flag);
// The 8-bit core page hands the PC core the image chosen for a mount item.
void qx486_select_image(int kind, const char* path);
// Saves the PC core's configuration (the System page's save item).
void qx486_config_save();
