#include "kvor.h"

int main(int argc, char** argv)
{
    return kvor_main(argc, argv);
}
