#pragma once
// Contraction through an external program named by the table path: the
// program is started when the table is compiled and answers each
// translation over its standard input and output.
#include "contraction/contraction_table.h"

struct ContractionContext;

// 1 when the program is running (already, or started now), 0 when it cannot
// be started.
int startExternalContractionTable(ContractionTable *table);
void stopExternalContractionTable(ContractionTable *table);
// 1 when the program answered; 0 on any failure, after which the caller
// uses the text table.
int translateExternalContraction(ContractionContext *context);
