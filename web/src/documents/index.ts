export { computeContentHash, sha256HexSync } from "./hash";
export {
  registerBaseline,
  getBaseline,
  clearBaseline,
  adoptDiskVersion,
  updateBaselineFromExternal,
} from "./baselines";
export { autoSaver } from "./autoSaver";
export { queueFileWrite, isWriting } from "./writeQueue";
export { beginApply, endApply, isApplying } from "./applyState";
export { holdSaves, releaseSaves, isHeld, heldBase, heldWrote } from "./holds";
export { registerPendingEdits, flushPendingEdits } from "./pendingEdits";
export { useSaveStatusStore, failureOf, type DiskVersion } from "./saveStatus";
export { useExternalChangeStore, type ExternalVersion } from "./externalChanges";
export { conflictOnLateEdits } from "./lateEdits";
export { getCachedContent, setCachedContent } from "./fileCache";
export { backendFor, bridgeBackend, setFileBackends, type FileBackend } from "./backend";
export {
  bridgeClient,
  BridgeClientError,
  isBridgeClientError,
  bridgeTokenOf,
  bridgePathFor,
  bridgeAssetUrl,
  utf8ByteLength,
  KEEPALIVE_LIMIT_BYTES,
  type BridgeRegistration,
  type BridgeDocumentBody,
  type BridgeDocumentStatus,
} from "./bridgeClient";
export { writeSave } from "./writeSave";
export { classifyWriteError } from "./writeErrors";
export { readFailureHint } from "./readFailures";
export { resolveConflictKeepMine, resolveConflictTakeTheirs, saveDeletedFileAgain } from "./resolutions";
export { applyExternalChange, defaultExternalChangeOps } from "./externalChangeRule";
export { relativeLinkPath } from "./links";
export { installDocumentLayer } from "./install";
