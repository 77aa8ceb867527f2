// Entries whose devices have not been built yet: each answers its failure value. A device that
// gains its real entries takes their lines out of this file.
#include "entries.h"

