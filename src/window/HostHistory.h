#pragma once

class QComboBox;

namespace sonarello {

class SettingsStore;
struct PingSettings;

// The host box and the stored history: the window's side of the settings
// store, which itself holds plain values.

// Appends the non-blank slots to the host box and shows "Last Host" (or
// the first entry).
void RestoreHostHistory(SettingsStore& store, const PingSettings& s, QComboBox& hostBox);
// Copies the host box entries into the slots, with the single-space
// marker after the last one. An empty box leaves the slots alone. Only
// the first 20 entries fit. The walk through the box's entries ends with
// the box showing what it showed before, so "Last Host" is the host the
// user last saw there, not the oldest entry.
void CaptureHostHistory(PingSettings& s, QComboBox& hostBox);
// Writes the host box text as "Last Host" (see SettingsStore::SaveLastHost).
void SaveLastHost(SettingsStore& store, const QComboBox& hostBox);

// Records the host box's text in its history: when no entry equals it
// exactly (case-sensitive), it becomes the first entry. Existing entries
// are never moved. The box's text is left as it is.
void CheckList(QComboBox& hostBox);

}  // namespace sonarello
