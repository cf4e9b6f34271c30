// Names of the earlier network-management product and names this system accepts, both ways.
// Each result points into a buffer that the next conversion overwrites; null when the input is
// missing or too long.
#pragma once

char *cvt_kvnname2qx(const char *name, const char *table, char isTable);
char *cvt_qxname2kvn(const char *name);
// The schema name of an RPC module ("RPC Proxy - " or "RPC Agent - " and the name).
char *cvt_module2schema(const char *module);
