/*
 * Answers Realms calls from a map held in memory, through handlers registered on a FakeService.
 * The constructor routes the list; add stores a Realm and then routes the paths of that Realm and
 * its slots. Handlers and setters meet in one shared State, locked by its mutex because requests
 * arrive on the server's threads while a test changes settings. Opening and closing are timed by
 * looks, not by a clock: only GET of a single Realm counts as one, while the list, realm and
 * realm_json leave the countdowns alone.
 */
#include "testing/fake_realms.h"

#include <map>
#include <mutex>

#include "net/service_hosts.h"

namespace corvanel::testing {

// The helpers in here take no lock, and the mutex is not recursive, so the caller must already
// hold it.
struct FakeRealms::State {
  mutable std::mutex mutex;
  std::map<int64_t, FakeRealm> realms;
  int upload_post_status = 200;
  int upload_put_status = 200;
  std::string upload_token = "upload-token";
  std::string scheme = "https";
  std::map<int64_t, int> opening;  // Realm id -> looks left before it reads OPEN
  std::map<int64_t, int> closing;  // Realm id -> looks left before it reads CLOSED

  // Points into the stored Realm, so the result is good only while the lock is held and the Realm
  // is not replaced. Null when the Realm or the slot is unknown; unlisted slots are found too.
  FakeSlot* slot(int64_t realm_id, int64_t slot_id) {
    const auto it = realms.find(realm_id);
    if (it == realms.end()) return nullptr;
    for (FakeSlot& s : it->second.slots) {
      if (s.id == slot_id) return &s;
    }
    return nullptr;
  }

  nlohmann::json to_json(const FakeRealm& r) const {
    nlohmann::json out = {{"id", r.id},
                          {"name", r.name},
                          {"motd", ""},
                          {"state", r.state},
                          {"ownerUUID", r.owner_uuid},
                          {"expired", r.expired},
                          {"activeSlot", r.active_slot},
                          {"maxPlayers", 10},
                          {"players", r.players}};
    // An unset value leaves its key out altogether instead of sending null or an empty text.
    if (r.days_left) out["daysLeft"] = *r.days_left;
    if (!r.friendly_id.empty()) out["friendlyId"] = r.friendly_id;
    nlohmann::json slots = nlohmann::json::array();
    for (const FakeSlot& s : r.slots) {
      if (!s.listed) continue;
      // options is dumped to a string, so the client has to parse it a second time, while settings
      // goes out as plain JSON.
      slots.push_back({{"slotId", s.id}, {"options", s.options.dump()}, {"settings", s.settings}});
    }
    out["slots"] = std::move(slots);
    return out;
  }

  // One look at the Realm: an opening or closing Realm counts down its looks.
  void look(FakeRealm& r) {
    // Closing goes first, and while it still counts, an open request waits without using up its
    // own looks. With a count of 2, two looks leave the state as it was and the third reads
    // CLOSED.
    if (const auto closes = closing.find(r.id); closes != closing.end()) {
      // kNeverCloses is -1, so it must be caught before the test for a positive count, or the
      // Realm would close at this look.
      if (closes->second == FakeRealm::kNeverCloses) return;
      if (closes->second > 0) {
        --closes->second;
        return;
      }
      r.state = "CLOSED";
      // No return here: a Realm also asked to open goes on to that countdown in the same look, and
      // with 0 looks left it reads OPEN at once.
      closing.erase(closes);
    }
    const auto it = opening.find(r.id);
    if (it == opening.end()) return;
    // With a count of 2, looks one and two read CLOSED and the third reads OPEN and ends the
    // countdown.
    if (it->second > 0) {
      --it->second;
      r.state = "CLOSED";
      return;
    }
    r.state = "OPEN";
    opening.erase(it);
  }
};

namespace {

const std::string kRealms(services::kRealmsHost);

FakeReply not_found(const std::string& message) {
  return FakeReply::json(404, nlohmann::json({{"errorMsg", message}}).dump());
}

}  // namespace

XstsToken fake_realms_token() {
  XstsToken token;
  token.token = "tok";
  token.user_hash = "uhs";
  token.xuid = kFakePlayerXuid;
  token.expires_at = 4'000'000'000;
  return token;
}

// The handlers capture the State by shared pointer, not this object, so they keep working if the
// FakeRealms goes first. The FakeService is held by reference and must outlive it.
FakeRealms::FakeRealms(FakeService& fake) : fake_(fake), state_(std::make_shared<State>()) {
  std::shared_ptr<State> s = state_;
  fake_.route("GET", kRealms, "/worlds", [s](const FakeRequest&) {
    std::lock_guard lock(s->mutex);
    nlohmann::json servers = nlohmann::json::array();
    for (auto& [id, realm] : s->realms) servers.push_back(s->to_json(realm));
    return FakeReply::json(200, nlohmann::json({{"servers", servers}}).dump());
  });
}

void FakeRealms::add(FakeRealm realm) {
  // The ids are read before the Realm is moved into the map, since its slots are gone afterwards.
  // It is stored before its paths are routed, so the handlers' at(id) finds it.
  const int64_t id = realm.id;
  std::vector<int64_t> slot_ids;
  for (const FakeSlot& slot : realm.slots) slot_ids.push_back(slot.id);
  {
    std::lock_guard lock(state_->mutex);
    state_->realms[id] = std::move(realm);
  }
  std::shared_ptr<State> s = state_;
  const std::string base = "/worlds/" + std::to_string(id);
  fake_.route("GET", kRealms, base, [s, id](const FakeRequest&) {
    std::lock_guard lock(s->mutex);
    FakeRealm& r = s->realms.at(id);
    s->look(r);
    return FakeReply::json(200, s->to_json(r).dump());
  });
  fake_.route("PUT", kRealms, base + "/open", [s, id](const FakeRequest&) {
    std::lock_guard lock(s->mutex);
    FakeRealm& r = s->realms.at(id);
    // The state itself changes only at a later look. A repeated open request starts the count
    // again.
    s->opening[id] = r.looks_until_open;
    return FakeReply::json(r.open_status, r.open_status >= 400 ? R"({"errorMsg":"Realm is starting"})" : "");
  });
  fake_.route("PUT", kRealms, base + "/close", [s, id](const FakeRequest&) {
    std::lock_guard lock(s->mutex);
    // Closing cancels an opening still under way. A count of 0 closes at once, without waiting for
    // a look.
    s->opening.erase(id);
    FakeRealm& r = s->realms.at(id);
    if (r.looks_until_closed == 0) {
      r.state = "CLOSED";
    } else if (!s->closing.contains(id)) {
      // Only the first close request sets the count; repeating it does not put off the closing.
      s->closing[id] = r.looks_until_closed;
    }
    return FakeReply::json(204, "");
  });
  for (const int64_t slot : slot_ids) {
    // Realm 1 with slot 2 gives "1/2", used in the archive paths and on both transfer hosts, so
    // the addresses handed out lead to the routes below.
    const std::string slot_part = std::to_string(id) + "/" + std::to_string(slot);
    fake_.route("PUT", kRealms, base + "/slot/" + std::to_string(slot), [s, id, slot](const FakeRequest&) {
      std::lock_guard lock(s->mutex);
      s->realms.at(id).active_slot = slot;
      return FakeReply::json(200, "true");
    });
    fake_.route("POST", kRealms, base + "/slot/" + std::to_string(slot), [s, id, slot](const FakeRequest& req) {
      std::lock_guard lock(s->mutex);
      // Parsing without exceptions marks bad input as discarded; the slot then keeps its former
      // options.
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      if (body.is_discarded()) return FakeReply::json(400, R"({"errorMsg":"bad options"})");
      s->slot(id, slot)->options = std::move(body);
      return FakeReply::json(200, "true");
    });
    fake_.route("GET", kRealms, "/archive/download/world/" + slot_part + "/latest",
                [s, id, slot, slot_part](const FakeRequest&) {
                  std::lock_guard lock(s->mutex);
                  const FakeSlot* fs = s->slot(id, slot);
                  if (!fs->saved_world) return not_found("No saved world");
                  return FakeReply::json(200, nlohmann::json({{"downloadUrl", s->scheme + "://" + kDownloadHost + "/" + slot_part},
                                                              {"token", fs->download_token},
                                                              {"size", fs->saved_world->size()}})
                                                  .dump());
                });
    fake_.route("GET", kRealms, "/archive/upload/world/" + slot_part, [s, slot_part](const FakeRequest&) {
      std::lock_guard lock(s->mutex);
      nlohmann::json reply = {{"uploadUrl", s->scheme + "://" + kUploadHost + "/" + slot_part}};
      if (!s->upload_token.empty()) reply["token"] = s->upload_token;
      return FakeReply::json(200, reply.dump());
    });
    fake_.route("GET", kDownloadHost, "/" + slot_part, [s, id, slot](const FakeRequest&) {
      std::lock_guard lock(s->mutex);
      const FakeSlot* fs = s->slot(id, slot);
      if (!fs->saved_world) return FakeReply{404, "", "", {}, false, {}, {}};
      // Filled by position: the fifth value withholds the length, the last is where the body
      // breaks off.
      return FakeReply{200, *fs->saved_world, "application/octet-stream", {}, fs->download_without_length, {},
                       fs->download_drop_after};
    });
    for (const char* method : {"POST", "PUT"}) {
      const bool is_post = std::string(method) == "POST";
      fake_.route(method, kUploadHost, "/" + slot_part, [s, id, slot, is_post](const FakeRequest& req) {
        std::lock_guard lock(s->mutex);
        const int status = is_post ? s->upload_post_status : s->upload_put_status;
        // A refused upload leaves the earlier saved world in place; an accepted one is what the
        // next download serves.
        if (status < 300) s->slot(id, slot)->saved_world = req.body;
        return FakeReply{status, status < 300 ? "" : "upload refused", "text/plain", {}, false, {}, {}};
      });
    }
  }
}

// A copy made under the lock, so later requests do not change it. An unknown id throws
// std::out_of_range, as in realm_json.
FakeRealm FakeRealms::realm(int64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->realms.at(id);
}

nlohmann::json FakeRealms::realm_json(int64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->to_json(state_->realms.at(id));
}

// The address is https whatever set_address_scheme was given.
std::string FakeRealms::serve_picture(const std::string& name, FakeReply reply) {
  fake_.reply("GET", kPictureHost, "/" + name, std::move(reply));
  return std::string("https://") + kPictureHost + "/" + name;
}

void FakeRealms::set_upload_statuses(int post, int put) {
  std::lock_guard lock(state_->mutex);
  state_->upload_post_status = post;
  state_->upload_put_status = put;
}

void FakeRealms::set_upload_token(std::string token) {
  std::lock_guard lock(state_->mutex);
  state_->upload_token = std::move(token);
}

void FakeRealms::set_address_scheme(std::string scheme) {
  std::lock_guard lock(state_->mutex);
  state_->scheme = std::move(scheme);
}

}  // namespace corvanel::testing
