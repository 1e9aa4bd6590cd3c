// The script writer: saves a whole brain as a script file that the reader
// loads again, in the canonical line forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class BrainClass;

// text as a brace field that reads back into its own field: without CR and
// 0x1A, and without the braces that pair with none inside the text (a "}"
// that would close the field early, a "{" that would let it run on over
// the fields after it). A text with only paired braces is unchanged.
std::string ScriptField(std::string_view text);

// The names a script carries for the objects of one list (modes or
// procedures, in order): each as ScriptField writes it. A name that the
// field changes (an unpaired brace) and that would then be another name of
// the list, or one carried before it (without regard to case, as the
// reader looks names up), is carried as that with " (2)", " (3)"... so
// that the script reads back as many objects as it was written with.
std::vector<std::string> CarriedNames(const std::vector<std::string>& names);

// The whole script text of brain, lines ended by CR LF.
std::string WriteScriptText(BrainClass& brain);
// Writes brain to file_name beside the target, then renames it into place;
// false (and the old file untouched) when that fails.
bool WriteScriptFile(BrainClass& brain, const std::string& file_name);

}  // namespace velmor
