// Fixed key tables of the input layer: Linux key codes to the key codes of
// each core family, and the Fn layer of the keyboard adapter.
#pragma once

#include <array>
#include <cstdint>

// Entry flags of KeyToPs2Table (bits 15-8 hold the modifier-word bit).
constexpr uint32_t kPs2Ext = 1u << 19;       // sent with the 0xE0 prefix
constexpr uint32_t kPs2EmuKey = 1u << 20;    // local emulation-mode key
constexpr uint32_t kPs2LockKey = 1u << 21;   // Num Lock: emulation key unless PS/2 mode
constexpr uint32_t kPs2Pause = 0xE1;         // low byte of the Pause key
constexpr uint32_t kPs2PrintScreen = 0xE2;   // low byte of the Print Screen key
constexpr uint32_t kAmigaToggle = 1u << 18;  // Amiga Caps Lock toggles
constexpr uint32_t kNoKey = 0xFF;

// Modifier-word bits (the input layer keeps them in bits 8-15).
constexpr uint32_t kModLCtrl = 0x100, kModLShift = 0x200, kModLAlt = 0x400, kModLGui = 0x800,
                   kModRCtrl = 0x1000, kModRShift = 0x2000, kModRAlt = 0x4000, kModRGui = 0x8000;

using KeyTable = std::array<uint32_t, 256>;
extern const KeyTable KeyToPs2Table;
extern const KeyTable KeyToAmigaTable;
extern const KeyTable KeyToArchieTable;
extern const KeyTable KeyToStTable;

// 29 (from, to) pairs and a closing (0, 0) pair.
extern const std::array<std::array<uint8_t, 2>, 30> FnLayerPairs;

// The table entry for codes 0-255; kNoKey above.
uint32_t key_to_ps2(uint32_t code);
uint32_t key_to_amiga(uint32_t code);
uint32_t key_to_st(uint32_t code);
uint32_t key_to_archie(uint32_t code);
// The Fn-layer partner of `code`, or `code` itself when it has none.
uint32_t fn_layer_key(uint32_t code);
