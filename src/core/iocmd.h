// Every command code the program sends on the IO target, and the upload
// commands that core services own on the FPGA target. The payload of each
// is given by the module that sends it.
#pragma once

#include <cstdint>

constexpr uint32_t CMD_BUTTONS = 0x01;
constexpr uint32_t CMD_JOYSTICK_0 = 0x02;  // CMD_IKBD_TX on the ST core
constexpr uint32_t CMD_JOYSTICK_1 = 0x03;  // CMD_IKBD_RX on the ST core
constexpr uint32_t CMD_IKBD_TX = 0x02;
constexpr uint32_t CMD_IKBD_RX = 0x03;
constexpr uint32_t CMD_MOUSE = 0x04;        // CMD_ARCHIE_KBD_RX on the Archimedes core
constexpr uint32_t CMD_KEYBOARD = 0x05;     // the ST core's debug text; CMD_ARCHIE_KBD_TX
constexpr uint32_t CMD_ARCHIE_KBD_RX = 0x04;
constexpr uint32_t CMD_ARCHIE_KBD_TX = 0x05;
constexpr uint32_t CMD_JOYSTICK_2 = 0x10;
constexpr uint32_t CMD_JOYSTICK_3 = 0x11;
constexpr uint32_t CMD_JOYSTICK_4 = 0x12;
constexpr uint32_t CMD_JOYSTICK_5 = 0x13;
constexpr uint32_t CMD_CONFIG_STRING = 0x14;
constexpr uint32_t CMD_STATUS_BYTE = 0x15;
constexpr uint32_t CMD_SD_REQUEST = 0x16;
constexpr uint32_t CMD_SD_SECTOR_IN = 0x17;
constexpr uint32_t CMD_SD_SECTOR_OUT = 0x18;
constexpr uint32_t CMD_SD_CONFIG = 0x19;
constexpr uint32_t CMD_ANALOG_JOYSTICK = 0x1A;
constexpr uint32_t CMD_MOUNT = 0x1C;
constexpr uint32_t CMD_IMAGE_SIZE = 0x1D;
constexpr uint32_t CMD_STATUS_WORD = 0x1E;
constexpr uint32_t CMD_LED_STATE = 0x1F;
constexpr uint32_t CMD_HDMI_PARAMS = 0x20;
constexpr uint32_t CMD_PS2_HOST = 0x21;
constexpr uint32_t CMD_RTC = 0x22;
constexpr uint32_t CMD_VIDEO_INFO = 0x23;
constexpr uint32_t CMD_UNIX_TIME = 0x24;
constexpr uint32_t CMD_EMU_MODE = 0x25;
constexpr uint32_t CMD_VOLUME = 0x26;
constexpr uint32_t CMD_UART_CAPS = 0x28;

// FPGA target.
constexpr uint32_t CMD_UPLOAD_CONTROL = 0x53;
constexpr uint32_t CMD_UPLOAD_DATA = 0x54;
constexpr uint32_t CMD_UPLOAD_INDEX = 0x55;
