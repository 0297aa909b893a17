// The reader child as the program runs it, without the rest of the program.
#include "reader/reader.h"

int main(int argc, char** argv) {
    int code = folders::extract::child_main(argc, argv);
    return code < 0 ? 2 : code;
}
