/*
 * Turns a FreeType error code into its name by expanding FreeType's own error list into a switch,
 * minus the common prefix.
 */
#include <string_view>

#include "ui/font.h"

namespace qv {

const char* ft_error_name(FT_Error err) {
#undef FTERRORS_H_
#define QV_FT_NAME2(x) #x
#define QV_FT_NAME(x) QV_FT_NAME2(x)
#define FT_ERRORDEF(e, v, s) \
    case v: return QV_FT_NAME(e) + sizeof("FT_Err_") - 1;
#define FT_ERROR_START_LIST switch (err) {
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return "Unknown_Error";
}

}  // namespace qv
