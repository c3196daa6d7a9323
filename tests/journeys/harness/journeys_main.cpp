// The main of every journeys executable: each selected journey runs in a process of its own, in
// a fresh profile on a display of its own (see TestSession.h).
#include "harness/TestSession.h"

int main(int argc, char** argv)
{
    return journey::runJourneysMain(argc, argv);
}
