// The store extension module: its binding of the loader's names, its registration as "Vantlet"
// with the 20-entry function table behind it, the extension log and the queue of authorised
// orders. The session object behind the entries is SteamAgent (steam_agent.h), which drives the
// store platform stand-in (platform/store_sdk); that talks JSON over loopback to the store service
// of tools/relay.
//
// Settings read (at init, through the loader): [Vantlet] StoreAppId, the game's application id at
// the store service (default VANTLET_DEFAULT_APP_ID).
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/store_slots.h"
#include "zyr/zyr_table.h"
#include "zyr/zyr_types.h"

class SteamAgent;

constexpr size_t VANTLET_LOG_SIZE = 1024;
constexpr size_t VANTLET_BIND_LIST_SIZE = 512;  // the unbound names, at most 511 characters
constexpr uint32_t VANTLET_DEFAULT_APP_ID = 271828;
constexpr char VANTLET_BIND_HEADER[] =
    "Warning: Couldn't bind the following functions (not exported by the loader). Crash is likely.:\n";
static_assert(sizeof VANTLET_BIND_HEADER - 1 == 95);

// Binds the loader functions the module calls from the record's unwrapped entries. Null when every
// name of the loader's list was found; otherwise the module's warning text: the header and the
// unbound names, one a line, cut at 511 characters.
const char* BindLoaderFunctions(const zyrFunctionTable* table);

// Registers "Vantlet" with the loader (20 entries, no flags, no globals block). Needs the binding.
void VantletRegister();

int32_t VantletInit();
void VantletTerminate();

// The table as it is registered.
void VantletBuildTable(zyrFn table[STORE_SLOT_COUNT]);

// Formats a line at the log's write position; a line that does not fit is cut, and the log stays
// terminated inside its buffer.
void VantletLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends an authorised order (the agent's micro-transaction handler).
void AuthorizedOrdersPush(uint64_t orderId);
// The store application id read at init.
uint32_t StoreAppId();
// The module's agent, or null.
SteamAgent* VantletAgent();

// Back to the state of a freshly loaded module (tests, and a module bound again): no agent, empty
// log and queue, nothing bound.
void VantletReset();
