// The OSD drawing layer: text, titles, page arrows, the marquee, the About
// page's star field and logo, pop-ups, and showing or hiding the overlay.
// Lines go to the core column by column over the command channel's OSD
// target; the core keeps the pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The font: glyph codes 0x00 to 0x8D, 8 column bytes each, bit 0 the top pixel.
constexpr size_t kOsdGlyphs = 142;
constexpr size_t kOsdFontBytes = kOsdGlyphs * 8;
extern const std::array<uint8_t, kOsdFontBytes> OsdFont;

// The About page's logo: 5 rows of 227 column bytes, row after row.
constexpr int kOsdLogoRows = 5, kOsdLogoColumns = 227;
constexpr size_t kOsdLogoBytes = kOsdLogoRows * kOsdLogoColumns;
extern const std::array<uint8_t, kOsdLogoBytes> OsdLogo;

// Glyphs with a fixed role.
constexpr uint8_t kGlyphArrowLeft = 0x10, kGlyphArrowRight = 0x11;
constexpr uint8_t kGlyphShaftLeft = 0x14, kGlyphShaftRight = 0x15;

// Line and control commands: all cores but the Amiga core, and the Amiga core.
constexpr uint32_t CMD_OSD_LINE = 0x20;     // | line
constexpr uint32_t CMD_OSD_CONTROL = 0x40;  // | flags
constexpr uint32_t CMD_AMIGA_OSD_LINE = 0x0C;
constexpr uint32_t CMD_AMIGA_OSD_CONTROL = 0x28;
// Control flags.
constexpr uint32_t kOsdShow = 1, kOsdMenuMode = 2, kOsdPopup = 4;
// Line numbers the line command can carry: 0x20 | n must stay below the
// control codes. Lines 16 to 18 lie below the OSD and hold the menu core's date.
constexpr int kOsdMaxLine = 31;
// Page-arrow flags of the title.
constexpr int kOsdArrowLeft = 1, kOsdArrowRight = 2;

void osd_set_lines(int n);  // 8 or 16; other values are ignored
int osd_get_lines();

void osd_set_title(const char* text, int arrows);
void osd_print_ex(int line, const char* text, int invert, int stipple, int offset, int left_glyph);
void osd_print(int line, const char* text, int invert, int stipple);
void osd_print_scrolled(int line, const char* text, int title_columns, int pixel_width, int pixel_offset,
                        int invert);
void osd_scroll_line(int line, const char* text, int extra, int length, int field, int invert);
void osd_scroll_reset();
// Back to the state at process start, for programs that run many
// independent inputs in one process (the fuzz targets).
void osd_state_reset();

void osd_stars_init();
void osd_stars_step();
void osd_print_background(int index, int logo_row);

void osd_popup_fill(const char* text, int* width, int* height);
void osd_popup_show(int x, int y, int width, int height);

void osd_clear();
void osd_show(int flags);
void osd_hide();

// The name the menu shows for the loaded core. Longer texts are cut to fit.
constexpr size_t kOsdCoreNameSize = 256;
void osd_set_core_name(const char* text);
const char* osd_get_core_name();
