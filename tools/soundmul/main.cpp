// soundmul: lists, checks, exports, imports, edits and compacts sound
// archives from the command line, with the same operations as the editor.
#include "Soundmul.h"

int main(int argc, char** argv) { return SoundmulMain(std::vector<std::string>(argv + 1, argv + argc)); }
