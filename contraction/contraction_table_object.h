#pragma once
// Making the table object that carries a compiled image or an external
// program's connection.
#include "contraction/contraction_table.h"

// Zeroed, with empty caches; null (logged) when memory runs out.
ContractionTable *newContractionTableObject();
