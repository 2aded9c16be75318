// The members of agent_bridge.json's records, once for reading and writing.

#include "bridge/records/agent_bridge_settings.h"
#include "common/json/record_write.h"

namespace lirn::bridge {

namespace {

using json::Presence;
using json::read_write_member;

// Both json_read and json_write use this table, so a changed key changes what is accepted from
// disk and what is saved in one step, and files already written under the old key stop matching.
// `state` is the one member listed without a Presence argument.
constexpr json::Member<InstallRecord> kInstallRecordMembers[] = {
    read_write_member<&InstallRecord::state>("state"),
    read_write_member<&InstallRecord::path>("path", Presence::optional),
    read_write_member<&InstallRecord::installedVersion>("installedVersion", Presence::optional),
    read_write_member<&InstallRecord::updatedAt>("updatedAt", Presence::optional),
    read_write_member<&InstallRecord::message>("message", Presence::optional),
};

// Has the same shape as the install record table, with `client` telling the entries of the
// settings' `clients` apart and `templateVersion` standing where the other table has
// `installedVersion`.
constexpr json::Member<ClientInstallRecord> kClientInstallRecordMembers[] = {
    read_write_member<&ClientInstallRecord::client>("client"),
    read_write_member<&ClientInstallRecord::state>("state"),
    read_write_member<&ClientInstallRecord::path>("path", Presence::optional),
    read_write_member<&ClientInstallRecord::templateVersion>("templateVersion", Presence::optional),
    read_write_member<&ClientInstallRecord::updatedAt>("updatedAt", Presence::optional),
    read_write_member<&ClientInstallRecord::message>("message", Presence::optional),
};

// The first five members carry no Presence; the time, the fallback reason and the message may be
// absent.
constexpr json::Member<LocalLinksRecord> kLocalLinksRecordMembers[] = {
    read_write_member<&LocalLinksRecord::state>("state"),
    read_write_member<&LocalLinksRecord::selectedMode>("selectedMode"),
    read_write_member<&LocalLinksRecord::provider>("provider"),
    read_write_member<&LocalLinksRecord::proxy>("proxy"),
    read_write_member<&LocalLinksRecord::trust>("trust"),
    read_write_member<&LocalLinksRecord::updatedAt>("updatedAt", Presence::optional),
    read_write_member<&LocalLinksRecord::fallbackReason>("fallbackReason", Presence::optional),
    read_write_member<&LocalLinksRecord::message>("message", Presence::optional),
};

using S = AgentBridgeSettings;
// Defaulted members keep their initialisers: the default install record, the
// default local-links record and no clients.
constexpr json::Member<S> kSettingsMembers[] = {
    read_write_member<&S::version>("version"),
    read_write_member<&S::enabled>("enabled"),
    read_write_member<&S::startAtLogin>("startAtLogin"),
    read_write_member<&S::backgroundHelperMigrated>("backgroundHelperMigrated",
                                                    Presence::defaulted),
    read_write_member<&S::onboardingSeen>("onboardingSeen"),
    read_write_member<&S::setupCompletedAt>("setupCompletedAt", Presence::optional),
    read_write_member<&S::lastSetupAttemptedAt>("lastSetupAttemptedAt", Presence::optional),
    read_write_member<&S::loginItem>("loginItem", Presence::defaulted),
    read_write_member<&S::cliShim>("cliShim", Presence::defaulted),
    read_write_member<&S::localLinks>("localLinks", Presence::defaulted),
    read_write_member<&S::localProxy>("localProxy", Presence::defaulted),
    read_write_member<&S::localTrust>("localTrust", Presence::defaulted),
    read_write_member<&S::prettyUrl>("prettyUrl", Presence::defaulted),
    read_write_member<&S::clients>("clients", Presence::defaulted),
};

// Only written: an issue is what reading the file found wrong.
constexpr json::Member<SettingsIssue> kIssueMembers[] = {
    json::write_member<&SettingsIssue::kind>("kind"),
    json::write_member<&SettingsIssue::message>("message"),
};

}  // namespace

// Absent optional members of the nested records read as absent, whatever the
// record held before.
json::Status json_read(json::Source& s, InstallRecord& r) {
  // The reset comes first because read_record fills the object it is given. Without it, a record
  // that held a message and then read JSON with no `message` key would keep the old text.
  r = InstallRecord{};
  return json::read_record(s, "InstallRecord", kInstallRecordMembers, r);
}

json::Status json_read(json::Source& s, ClientInstallRecord& r) {
  // The reset matters for the same reason: a reused object must not pass one client's path or
  // template version on to the next.
  r = ClientInstallRecord{};
  return json::read_record(s, "ClientInstallRecord", kClientInstallRecordMembers, r);
}

json::Status json_read(json::Source& s, LocalLinksRecord& r) {
  // The settings start out with the default local-links record, which carries a message. Clearing
  // it here keeps that default text from turning up beside a state and mode read from a file that
  // has no message.
  r = LocalLinksRecord{};
  return json::read_record(s, "LocalLinksRecord", kLocalLinksRecordMembers, r);
}

json::Status json_read(json::Source& s, AgentBridgeSettings& r) {
  // There is no reset here, unlike in the nested readers: defaulted members missing from the text
  // keep what `r` already holds. Pass a freshly built object, or the old clients and records
  // survive the read.
  return json::read_record(s, "AgentBridgeSettings", kSettingsMembers, r);
}

void json_write(json::Writer& w, const InstallRecord& record) {
  json::write_record(w, kInstallRecordMembers, record);
}

void json_write(json::Writer& w, const ClientInstallRecord& record) {
  json::write_record(w, kClientInstallRecordMembers, record);
}

void json_write(json::Writer& w, const LocalLinksRecord& record) {
  json::write_record(w, kLocalLinksRecordMembers, record);
}

// There is no json_read to match this one, so an issue can be reported but not loaded back.
void json_write(json::Writer& w, const SettingsIssue& issue) {
  json::write_record(w, kIssueMembers, issue);
}

void json_write(json::Writer& w, const AgentBridgeSettings& settings) {
  // Writes `version` as the object holds it; it is serialize_agent_bridge_settings_pretty that
  // sets it to 1 for the file.
  json::write_record(w, kSettingsMembers, settings);
}

}  // namespace lirn::bridge
