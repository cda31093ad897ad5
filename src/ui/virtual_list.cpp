#include "ui/virtual_list.h"

namespace qv {

void virtual_list_state_free(Virtual_List_State* state) { delete state; }

// Nothing creates list boxes yet; rows are built once the list procedures exist.
void virtual_list_arrange(Node*) {}

}  // namespace qv
