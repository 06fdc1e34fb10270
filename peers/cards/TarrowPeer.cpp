// Writes a sample Tarrow tree for demos and manual runs:
//   tarrow_peer FOLDER [CLIPS]
// FOLDER gets CLIPS clips (3 unless given) and one edit list of all of
// them. Presents a tree as a Tarrow volume of the user's (file-system name
// "REV UDF"), or takes it back, as inserting and removing the disk would:
//   tarrow_peer --declare FOLDER LABEL
//   tarrow_peer --withdraw FOLDER

#include "peers/cards/TarrowWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--declare" && argc == 4) {
            cards::DeclareCardVolume(argv[2], argv[3], cards::kTarrowFileSystem);
            return 0;
        }
        if (command == "--withdraw" && argc == 3) {
            cards::WithdrawCardVolume(argv[2]);
            return 0;
        }
        if (command.empty() || command[0] == '-' || argc > 3) {
            std::fprintf(stderr, "usage: tarrow_peer FOLDER [CLIPS] | --declare FOLDER LABEL | --withdraw FOLDER\n");
            return 2;
        }
        const int clips = argc > 2 ? std::atoi(argv[2]) : 3;
        if (clips < 0 || clips > 999) {
            std::fprintf(stderr, "tarrow_peer: CLIPS 0 to 999\n");
            return 2;
        }
        cards::WriteTarrowTree(argv[1], cards::SampleTarrowTree(clips));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarrow_peer: %s\n", error.what());
        return 1;
    }
    return 0;
}
