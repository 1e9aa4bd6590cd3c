// Fixture: a folder outside the table.
#pragma once
