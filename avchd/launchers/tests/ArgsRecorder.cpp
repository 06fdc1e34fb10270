// Stands in for the converter or the previewer that a launcher starts:
// writes the program's own path and then each argument, one a line, into
// the file LAUNCHED_RECORD names (written whole under another name, then
// renamed, so that a test sees all of it or nothing).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("LAUNCHED_RECORD");
    if (record == nullptr)
        return 2;
    const std::string partial = std::string(record) + ".part";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return std::rename(partial.c_str(), record) == 0 ? 0 : 4;
}
