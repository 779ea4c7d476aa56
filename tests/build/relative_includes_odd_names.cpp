// Never compiled: the floor check's test hands it to the relative include
// check alone, which must name each of these lines whole, by its own number.
#include "../a[b.h"
int q;
#include "../c;d.h"
#include "../e].h"
#include "../f.h"
