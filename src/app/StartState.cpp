#include "app/StartState.h"

TStartState &StartState() {
    static TStartState state;
    return state;
}
