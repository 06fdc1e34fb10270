/*
 * Holds the running program's choices for the ingest views in one shared object and supplies
 * Cardtake's defaults, IsGFCard and its row labels, wherever a choice is null or empty.
 */
#include "ingest/listframe/ViewConfig.h"

#include "ingest/cardtake/GFDevice.h"

#include <vector>

namespace {

// The labels of Cardtake's texts 0 to 21: the playlist dates and the
// drop-frame text are not shown.
constexpr UINT kCardtakeRows[] = { 2000, 2001, 2002, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013,
    2014, 2015, 2016, 2017, 2018, 2019, 2020, 2021, 2022 };

struct CViewConfig {
    CIngestVolumeTest volumeTest { nullptr };
    std::vector<UINT> metadataRows;
};

CViewConfig& Config()
{
    static CViewConfig config;
    return config;
}

} // namespace

void SetIngestViewConfig(const CIngestProgramConfig& config)
{
    Config().volumeTest = config.volumeTest;
    Config().metadataRows = config.metadataRows;
}

CIngestVolumeTest IngestViewVolumeTest() { return Config().volumeTest != nullptr ? Config().volumeTest : &IsGFCard; }

std::span<const UINT> IngestViewMetadataRows()
{
    if (Config().metadataRows.empty())
        return kCardtakeRows;
    // The span points into the shared vector, so a later SetIngestViewConfig can leave it
    // dangling; fetch it anew instead of keeping it.
    return Config().metadataRows;
}
