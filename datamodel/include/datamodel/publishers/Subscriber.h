// Subscriber lives beside Publisher.
#pragma once
#include "datamodel/publishers/Publisher.h"
