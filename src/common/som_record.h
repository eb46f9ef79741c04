// The one record of the Sommerfeld interpolation grids, as "SOM2D.KOV"
// holds it and as the N.G.F. file carries it: the three grids, the
// permittivity, the steps and starts, and the point counts.
#pragma once

#include <cstddef>

#include "common/io.h"
#include "common/records.h"

namespace kov {

constexpr size_t kSomRecordBytes = 17224;

void put_som_tables(RecordWriter& w, const SommerfeldTables& t);
void get_som_tables(RecordReader& r, SommerfeldTables& t);

}  // namespace kov
