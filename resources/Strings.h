// The texts the windows show by id. An id that is not in the table gives an empty text.
#pragma once

#include <QString>

QString LoadString(int id);
