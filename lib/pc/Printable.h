// Bytes from a file, made safe to show in a message: a terminal takes
// control bytes (ESC [ 2 J, a bell, a carriage return) as orders, so
// whatever the programs echo from an image or a plan goes through here.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// `bytes` with every byte that a terminal could act on written as \xNN: the
// C0 controls, DEL, the C1 controls (also as UTF-8, U+0080 to U+009F), and
// bytes that are not part of well-formed UTF-8, and invisible format
// characters (zero-width spaces, direction overrides, the byte-order mark).
// A backslash becomes \\, so that the text reads back unambiguously.
// Printable ASCII and well-formed UTF-8 text (a plan written in Russian)
// stay as they are.
std::string printable(std::string_view bytes);

// A diagnostic line made safe for the terminal it goes to: the bytes a
// terminal acts on (C0 controls but the tab, DEL, C1 controls raw or as
// UTF-8, bytes that are not well-formed UTF-8) written as \xNN, the rest as
// it is. Unlike printable() a backslash stays one, so a line that already
// holds printable() parts (a WOZ chunk id as \x01) reads the same; this is
// for whole messages that carry a user's file name.
std::string withoutTerminalControls(std::string_view text);

}  // namespace pc
