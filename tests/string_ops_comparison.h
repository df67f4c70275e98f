// The string operations against the plain engine, for the randomized
// comparison of the component suite and the string-operations fuzz target:
// the one header they include. Its pieces stand in this order, each on those
// before it only: the outcome vocabulary, the engine's reference, the
// component's runner; the generator on the vocabulary alone. One thread at a
// time; nothing here throws but allocation.
#pragma once

#include "string_ops_outcome.h"
#include "string_ops_reference.h"
#include "string_ops_runner.h"
#include "string_ops_generator.h"
