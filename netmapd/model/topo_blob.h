// TopoBlob: the byte strings of the topology model (user data, configuration data, encoded
// managed-object instance names), stored as database blobs.
#pragma once

#include "dbkit/value.h"

using TopoBlob = dbkit::Blob;
