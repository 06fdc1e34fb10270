#pragma once
// Cardtake's column sets: one, for the contents list.

#include "ingest/framework/ListColumn.h"

#include <span>

constexpr int kClipListColumnSet = 0;

std::span<const tagColumnSet> CardtakeColumnSets();
