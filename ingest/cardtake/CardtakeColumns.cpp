#include "ingest/cardtake/CardtakeColumns.h"

namespace {

// id, title, width, format, shown by default, selectable. The ids are the
// GF item's text indexes; titles 2000 to 2024 (no 2003) are the resource
// scripts' strings.
constexpr tagColumnRow kClipListRows[] = {
    { 0, 2000, 170, 0, 1, 1 },
    { 1, 2001, 100, 0, 1, 1 },
    { 2, 2002, 100, 0, 1, 1 },
    { 3, 2004, 100, 0, 0, 1 },
    { 4, 2005, 100, 0, 0, 1 },
    { 5, 2006, 100, 0, 0, 1 },
    { 6, 2007, 100, 0, 0, 1 },
    { 7, 2008, 100, 0, 0, 1 },
    { 8, 2009, 100, 0, 0, 1 },
    { 9, 2010, 100, 0, 1, 1 },
    { 10, 2011, 100, 0, 1, 1 },
    { 11, 2012, 100, 0, 1, 1 },
    { 12, 2013, 100, 0, 1, 1 },
    { 13, 2014, 100, 0, 1, 1 },
    { 14, 2015, 100, 0, 1, 1 },
    { 15, 2016, 100, 0, 1, 1 },
    { 16, 2017, 100, 0, 1, 1 },
    { 17, 2018, 100, 0, 1, 1 },
    { 18, 2019, 100, 0, 1, 1 },
    { 19, 2020, 100, 0, 1, 1 },
    { 20, 2021, 200, 0, 0, 1 },
    { 21, 2022, 200, 0, 0, 1 },
    { 22, 2023, 200, 0, 0, 1 },
    { 23, 2024, 200, 0, 0, 1 },
};

constexpr tagColumnSet kSets[] = {
    { kClipListRows, static_cast<int>(std::size(kClipListRows)), u"ClipList", 1 },
};

} // namespace

std::span<const tagColumnSet> CardtakeColumnSets() { return kSets; }
