#pragma once

#include "complement_stream.hpp"
#include "platform.hpp"

namespace zel {

// Removes every double quote and changes nothing else.
Path StripQuotes(Path text);

// The input path followed by ".zel".
Path OutputPathFor(const Path& inputPath);

// What the double quotes in an argument tail are. On Windows the tail is the
// command line itself, whose quotes are syntax. A POSIX shell or file manager
// has already removed its own quoting, so a quote that reaches zel is part of
// a file's name.
enum class Quotes { AreSyntax, ArePartOfNames };

// Converts the one file that the argument tail names into its complemented
// copy beside it. The copy is written into a new file that takes the output's
// name only when whole, so a failed run leaves whatever had that name as it
// was, and no copy. `moved` follows the copy, and may stop it (see
// ComplementStream): the new file then goes, and leaves nothing.
Status RunConversion(const Path& argumentTail, Quotes quotes, const Moved& moved = {});

}  // namespace zel
