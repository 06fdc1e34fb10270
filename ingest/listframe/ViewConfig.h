#pragma once
// The program's configuration as the list frame's views read it: which
// volumes the folder view lists and which rows the metadata view shows.
// The program sets it once at its start, before the frame makes its views;
// until then the views are Cardtake's.

#include "ingest/framework/IngestItem.h"

#include <span>

void SetIngestViewConfig(const CIngestProgramConfig& config);
// The device test of the folder view: the configuration's, else IsGFCard.
CIngestVolumeTest IngestViewVolumeTest();
// The label string numbers of the metadata view's rows: the configuration's,
// else Cardtake's 22 (2000 to 2022 without 2003, for texts 0 to 21).
std::span<const UINT> IngestViewMetadataRows();
