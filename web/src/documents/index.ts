export { computeContentHash, sha256HexSync } from "./hash";
export {
  registerBaseline,
  getBaseline,
  clearBaseline,
  renameBaseline,
  adoptDiskVersion,
  updateBaselineFromExternal,
  type Baseline,
} from "./baselines";
export { autoSaver, AutoSaver, AUTOSAVE_DELAY_MS } from "./autoSaver";
export { queueFileWrite, isWriting } from "./writeQueue";
export { beginApply, endApply, isApplying } from "./applyState";
export { holdSaves, releaseSaves, isHeld, heldBase, heldWrote, type ToFile } from "./holds";
export { registerPendingEdits, flushPendingEdits, flushAllPendingEdits } from "./pendingEdits";
export {
  useSaveStatusStore,
  failureOf,
  PULSE_MS,
  type DiskVersion,
  type FailureReason,
  type FileFailure,
} from "./saveStatus";
export { useExternalChangeStore, type ExternalVersion } from "./externalChanges";
export { conflictOnLateEdits } from "./lateEdits";
export { getCachedContent, setCachedContent, invalidateCachedContent, removeCachedContent } from "./fileCache";
export {
  backendFor,
  nativeBackend,
  bridgeBackend,
  setFileBackends,
  type FileBackend,
  type WritePrecondition,
} from "./backend";
export {
  bridgeClient,
  BridgeClientError,
  isBridgeClientError,
  isBridgePath,
  bridgeTokenOf,
  bridgePathFor,
  bridgeAssetUrl,
  utf8ByteLength,
  KEEPALIVE_LIMIT_BYTES,
  BRIDGE_PATH_PREFIX,
  type BridgeRegistration,
  type BridgeDocumentBody,
  type BridgeDocumentStatus,
  type BridgeErrorKind,
} from "./bridgeClient";
export { writeSave } from "./writeSave";
export { classifyWriteError } from "./writeErrors";
export { isNotTextError, readFailureHint } from "./readFailures";
export {
  resolveConflictKeepMine,
  resolveConflictTakeTheirs,
  saveDeletedFileAgain,
  retryFailedSave,
} from "./resolutions";
export {
  applyExternalChange,
  defaultExternalChangeOps,
  isDirty,
  shouldConflict,
  type ExternalChangeOps,
  type ExternalChangeOutcome,
} from "./externalChangeRule";
export {
  openDocuments,
  openDocumentsWithDependencies,
  openDocument,
  openDocumentsFromFileDialog,
  defaultOpenDependencies,
  type OpenDependencies,
  type OpenResult,
  type Navigation,
} from "./openDocuments";
export { startNativeDocumentHandover, OPEN_DOCUMENTS_EVENT } from "./nativeHandover";
export { openLinkedFile, openWebLink, relativeLinkPath, resolveAgainst, isWebLink } from "./links";
export { installDocumentLayer, flushBeforeQuit } from "./install";
export { FailureBanner } from "./FailureBanner";
export { readDocument, takeFileRead, fileQueryOptions, type FileRead } from "./fileQuery";
