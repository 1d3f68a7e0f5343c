// velaimage: one function per command, each in its own file (cmd_<name>.cpp).
// A command gets the arguments after its name and returns the exit code; it
// reports errors as one line on stderr.
#pragma once
#include <string>
#include <vector>

using Args = std::vector<std::string>;

int cmd_info(const Args &args);    // velaimage info FILE
int cmd_decode(const Args &args);  // velaimage decode FILE OUT.ppm|OUT.png [--fit WxH] [--frame N]
int cmd_bench(const Args &args);   // velaimage bench FILE [--fit WxH] [-n N]
int cmd_save(const Args &args);    // velaimage save IN OUT [--quality Q]
int cmd_rotate(const Args &args);  // velaimage rotate FILE CODE
int cmd_exif(const Args &args);    // velaimage exif FILE
