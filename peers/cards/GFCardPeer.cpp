// Writes a sample GF card for demos and manual runs:
//   gfcard_peer FOLDER [BINS [CLIPS]]
// FOLDER gets BINS bins (2 unless given) of CLIPS clips each (3 unless
// given) and one playlist of the first clip of every bin.
// Presents a card folder as a volume of the user's, or takes it back, as
// inserting and removing the card would:
//   gfcard_peer --declare FOLDER LABEL FILESYSTEM
//   gfcard_peer --withdraw FOLDER

#include "peers/cards/GFCardWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--declare" || command == "--withdraw") {
        if (argc != (command == "--declare" ? 5 : 3)) {
            std::fprintf(stderr, "usage: gfcard_peer --declare FOLDER LABEL FILESYSTEM | --withdraw FOLDER\n");
            return 2;
        }
        try {
            if (command == "--declare")
                cards::DeclareCardVolume(argv[2], argv[3], argv[4]);
            else
                cards::WithdrawCardVolume(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "gfcard_peer: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: gfcard_peer FOLDER [BINS [CLIPS]]\n");
        return 2;
    }
    const int bins = argc > 2 ? std::atoi(argv[2]) : 2;
    const int clips = argc > 3 ? std::atoi(argv[3]) : 3;
    if (bins < 0 || clips < 0 || bins > 99 || clips > 999) {
        std::fprintf(stderr, "gfcard_peer: BINS 0 to 99, CLIPS 0 to 999\n");
        return 2;
    }
    try {
        cards::WriteGFCard(argv[1], cards::SampleGFCard(bins, clips));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gfcard_peer: %s\n", error.what());
        return 1;
    }
    return 0;
}
