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

// Why grids read from a file cannot be used (their counts are not those of
// the three grids, a step is not positive, a start, a value or the
// permittivity is not a number), in the words of the listing; nullptr when
// they can.
const char* som_tables_fault(const SommerfeldTables& t);

}  // namespace kov
