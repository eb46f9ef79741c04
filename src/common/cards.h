// The card reader: every geometry and program-control card is one record
// of the deck, split in free field by parsit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"

namespace kov {

// Strict conversions of one field: optional sign and digits (integers,
// 32 bits, no wrap-around); optional sign, digits, point, fraction and an
// exponent letter E or D with optional sign and digits (reals).  False when
// the text is not such a number; the value is then left unchanged.
bool convert_int(std::string_view text, int32_t& value);
bool convert_real(std::string_view text, double& value);

// Folds bytes of value 96 and above down by 32 (a..z to A..Z), in place.
void fold_upper(std::string& text);

// Reads one record and splits it into n_int integer and n_real real
// fields.  status is 0 when a record was read, negative at the end of the
// deck.  A bad field ends the run with its CARD ERROR lines.
void parsit(RunContext& ctx, int n_int, int n_real, std::string& label, int32_t* ints,
            double* reals, int& status);

// Geometry card: 2 integers and 7 reals; the end of the deck reads as GE.
void read_geom_card(RunContext& ctx, std::string& label, int32_t& i1, int32_t& i2, double& f1,
                    double& f2, double& f3, double& f4, double& f5, double& f6, double& f7);

// Program-control card: 4 integers and 6 reals; the end of the deck reads
// as EN.
void read_ctrl_card(RunContext& ctx, std::string& label, int32_t& i1, int32_t& i2, int32_t& i3,
                    int32_t& i4, double& f1, double& f2, double& f3, double& f4, double& f5,
                    double& f6);

}  // namespace kov
