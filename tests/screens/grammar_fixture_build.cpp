// The syntax tests' grammar fixture (npm grammar packages turned into local repositories and
// built through the real pipeline), compiled into this program too.
#include "syntax/grammar_fixture.cpp"
