// Makes the seeds of the model's fuzz targets: snapshots and project files
// of models on the shipped styles (copied beside this program) and a movie
// made by ffmpeg, one folder per target below the folder given. The
// projects name the movie where the seeds were made; the targets find it
// beside the project under its name.
//
//   discwright_menu_fuzz_model_seeds <folder>

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/fuzz/MenuFuzzModel.h"
#include "platform/testing/TempDir.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    const fs::path snapshots = fs::path(argv[1]) / "discwright_menu_fuzz_model_snapshot";
    const fs::path projects = fs::path(argv[1]) / "discwright_menu_fuzz_qmp";
    fs::create_directories(snapshots);
    fs::create_directories(projects);
    const fs::path& movie = SetUpMenuFuzzModel();

    struct Seed {
        const char16_t* style;
        int rows, columns, titles;
    };
    const Seed seeds[] = { { u"Ocean_Grid.style", 1, 2, 3 }, { u"Filmstrip.style", 0, 0, 2 },
        { u"Slate_List.style", 2, 1, 1 } };
    int n = 0;
    for (const Seed& seed : seeds) {
        CDocumentDouble document;
        CDvdMenuModel model(&document);
        auto style = std::make_unique<CDvdMenuStyle>();
        if (!style->Load(GetStyleFolder() + seed.style)) {
            std::cerr << "cannot read a shipped style\n";
            return 1;
        }
        model.SetStyle(std::move(style), FALSE);
        model.SetButtonLayout(seed.rows, seed.columns);
        for (int i = 0; i < seed.titles; ++i)
            model.AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(movie)));
        model.GetTitle(0)->SetLabel(u"First\r\ntitle");
        model.GetTitle(0)->GetSourceModel()->SetModified(TRUE);
        ++n;
        CBlobStream record;
        model.SaveToBlob(&record, TRUE);
        WriteWholeFile(snapshots / ("model" + std::to_string(n)),
            std::string(reinterpret_cast<const char*>(record.GetData()), record.GetSize()));
        const fs::path project = projects / ("project" + std::to_string(n) + ".qmp");
        model.SaveProject(WidePath(project));
    }
    std::cout << "model seeds: " << n << " snapshots and projects\n";
    return 0;
}
