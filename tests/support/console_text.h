// The console bytes of the dialogue's prompts and the run's progress lines,
// as a carriage-control console shows them: each record's line advance
// comes before its text, whose first character is not shown.
#pragma once

#include <cstdio>
#include <string>

namespace console_text {

inline const std::string startup =
    "\r\n\r\n\r\n*** Ostrevane - QUILLMERE - Version 1.01 ***\r\n\r\n\r\n\r\n"
    "Search for EXACT matches? (E)  Or ignore case? (<cr>) ... ";

inline std::string string_prompt(int n) {
  char number[8];
  std::snprintf(number, sizeof number, "%3d", n);
  return std::string("\r\n\r\nEnter search string ") + number + " (80 character max / <cr> to end) ... \r\n";
}

inline const std::string word_prompt =
    "\r   ... Is the above string a WORD? (W)\r\n       Or an embedded string?      (<cr>) ... ";
inline const std::string and_prompt = "\r\nAND search strings? (A)   Or OR search strings? (<cr>) ... ";
inline const std::string prefix_prompt = "\r\nDo not search lines beginning with ... ";
inline const std::string end_of_job = "\r\n- EOJ -\r\n";  // the record, then the close's line end

inline std::string heading(const std::string& name12) { return "\r\n--- FILE: " + name12; }
inline std::string not_found(const std::string& name12) { return "\r\n*** FILE: " + name12 + " not found ***"; }

inline const std::string missing_list =
    "\r\n\r\n\r\n   * You must create a file named KOVLAT.INP *\r\n"
    "* and list all the files to be searched through *\r\n\r\n\r\n";

}  // namespace console_text
