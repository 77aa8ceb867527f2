// The shop for the HUD's tests: catalogue documents made of small bundles, the store's currency as
// the server gives it, and the server's asset answer (message 18) as the link hands it on.
#pragma once
#include <string>
#include <vector>

#include "card_fixture.h"
#include "hud/shop_catalogue.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_pump.h"

namespace hudtest {

// One bundle object; extra is spliced in before the closing brace (",\"active\":false").
inline std::string bundleJson(int id, const std::string& card, int cost, const std::string& items = "",
                              const std::string& extra = "", int maxAvailable = -1) {
  return "{\"id\":" + std::to_string(id) + ",\"maxavailable\":" + std::to_string(maxAvailable) +
         ",\"name\":\"Bundle " + std::to_string(id) + "\",\"cardhashstring\":\"" + card +
         "\",\"costs\":[{\"currency\":\"USD\",\"cost\":" + std::to_string(cost) + "}],\"items\":[" + items + "]" +
         extra + "}";
}
inline std::string itemJson(const std::string& type, const std::string& name) {
  return "{\"type\":\"" + type + "\",\"hashstring\":\"" + name + "\"}";
}
inline std::string catalogueJson(const std::vector<std::string>& bundles) {
  std::string s = "{\"Bundles\":[";
  for (size_t i = 0; i < bundles.size(); ++i) s += (i ? "," : "") + bundles[i];
  return s + "]}";
}

// The store's currency as the server's store information gives it ("USD" brings the "$" prefix).
inline void setStoreCurrency(const char* code) {
  MsgSteamInfoAnswer answer;
  answer.known = true;
  std::snprintf(answer.country, sizeof answer.country, "US");
  std::snprintf(answer.currency, sizeof answer.currency, "%s", code);
  std::vector<uint8_t> body(1024, 0);
  BitStream w(body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_TRUE(WriteServerMessage(w, answer));
  BitStream r(body.data(), w.GetByteCount());
  OnStoreInfoAnswer(0, &r);
}

// The server's answer for an asset, handed to every callback of message 18 as the link does.
inline void answerAsset(const std::string& contents, bool found = true, const char* name = SHOP_CATALOGUE_FILE) {
  MsgAssetData m;
  std::snprintf(m.assetName, sizeof m.assetName, "%s", name);
  m.found = found;
  if (found) m.contents.Set(reinterpret_cast<const uint8_t*>(contents.data()), static_cast<uint32_t>(contents.size()), true);
  std::vector<uint8_t> body(BitStream::GetByteCount(CountServerMessageBits(m)) + 1, 0);
  BitStream w(body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_TRUE(WriteServerMessage(w, m));
  BitStream r(body.data(), w.GetByteCount());
  CallMessageCallbacks(MESG_ASSET_DATA, &r);
}

}  // namespace hudtest
