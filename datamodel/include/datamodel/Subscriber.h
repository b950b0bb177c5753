// Subscriber lives beside Publisher.
#pragma once
#include "datamodel/Publisher.h"
