#pragma once
// The postal settings of label blocks: the style their addresses are
// printed in, and the Intelligent Mail barcode of US mail with what it
// carries (the mailer ID, the service type), and the barcode's size as
// the US post prints it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

// plain: the address as it is in the name file; post: as the post's
// machines read best (printing/postal_style).
enum class PostalStyle { plain, post };

// "plain" or "post", in any letter case; nothing for another word.
std::optional<PostalStyle> postal_style_named(std::string_view name);

constexpr int IMB_DEFAULT_SERVICE = 700;  // First-Class Mail, no services

// What every barcode of a printout carries besides its serial and ZIP.
struct ImbSettings {
    std::string mailer_id;  // 6 or 9 digits
    int service = IMB_DEFAULT_SERVICE;
};

// The postal settings as set, each nullptr when unset.
struct PostalSettings {
    const char* style = nullptr;      // KORVELLA_POSTAL_STYLE: plain or post
    const char* barcode = nullptr;    // KORVELLA_BARCODE: imb, or none
    const char* mailer_id = nullptr;  // KORVELLA_MAILER_ID
    const char* service = nullptr;    // KORVELLA_IMB_SERVICE: 3 digits
};

PostalSettings postal_settings_from_environment();

// The style set (plain when unset); a word that is neither is told in
// problem and plain is used.
PostalStyle postal_style(const PostalSettings& settings, std::string& problem);

// The barcode the settings ask for: nothing when none is set ("none" or
// unset). A barcode other than imb, a mailer ID that is not 6 digits
// (not beginning with 9) or 9 digits (beginning with 9), as the US post
// gives them, or a service type that is not 3 digits, is told in problem
// and no barcode is printed.
std::optional<ImbSettings> imb_settings(const PostalSettings& settings, std::string& problem);

// The 20 digits of the tracking code of one piece: barcode ID 00, the
// service type, the mailer ID and the piece's serial (9 digits after a
// 6-digit mailer ID, 6 after a 9-digit one; counted modulo their room).
std::string imb_tracking(const ImbSettings& settings, long serial);

// The routing code a US address gives: its ZIP of 5, 9 or 11 digits
// (ZIP+4 with or without its hyphen, then the delivery point), found on
// the last line that holds anything, after a two-letter state ("IL
// 62704-1234"); a last line that only names the US is passed over.
// Empty when there is none: an address abroad, or a ZIP of other length.
std::string imb_routing(const std::vector<std::string>& lines);

// The barcode's size as the US post prints it, in points: 65 bars at 22
// an inch, each 0.02 in wide; a full bar 0.145 in high, the tracker
// 0.039 in, an ascender or descender 0.092 in; a clear zone of 0.125 in
// at both ends and 0.028 in above and below.
constexpr int IMB_BARS = 65;
constexpr double IMB_PITCH = 72.0 / 22;
constexpr double IMB_BAR_WIDTH = 0.02 * 72;
constexpr double IMB_FULL_HEIGHT = 0.145 * 72;
constexpr double IMB_TRACKER_HEIGHT = 0.039 * 72;
constexpr double IMB_HALF_HEIGHT = 0.092 * 72;
constexpr double IMB_CLEAR_SIDE = 0.125 * 72;
constexpr double IMB_CLEAR_ABOVE = 0.028 * 72;
constexpr double IMB_LENGTH = (IMB_BARS - 1) * IMB_PITCH + IMB_BAR_WIDTH;  // 2.93 in
// The room a barcode takes with its clear zones.
constexpr double IMB_ROOM_WIDTH = IMB_LENGTH + 2 * IMB_CLEAR_SIDE;
constexpr double IMB_ROOM_HEIGHT = IMB_FULL_HEIGHT + 2 * IMB_CLEAR_ABOVE;

}  // namespace kva::platform
