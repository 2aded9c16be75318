// The document page the bridge serves to a browser at /d/{token}: one note
// read and edited through the bridge's document API, polled for outside
// changes, with links to other bridge documents followed in the same tab.
import { useQuery } from "@tanstack/react-query";
import { useParams, useRouter, useRouterState } from "@tanstack/react-router";
import { useEffect, useMemo, useRef } from "react";
import {
  adoptDiskVersion,
  bridgeClient,
  BridgeClientError,
  bridgePathFor,
  getBaseline,
  getCachedContent,
  isBridgeClientError,
  setCachedContent,
  useSaveStatusStore,
  type BridgeDocumentBody,
} from "../documents";
import { FailureBanner } from "../documents/FailureBanner";
import { ConflictCard } from "../editor/conflict/ConflictCard";
import { FileEditor } from "../editor/FileEditor";
import { openLinkEditorForSelection } from "../editor/activeEditorView";
import { DocumentStats } from "../editor/inspector";
import { LinkPopups, setLinkFollower, setWikilinkOpener } from "../editor/links";
import { openFindBar } from "../stores/findBar";
import { isMacPlatform } from "../host/native";
import { Header } from "./Header";
import { followRelativeLink, followWikiLink, isFollowableRelativeLink, wikiTargetAt } from "./links";
import { navigateToDocument, noteLocation } from "./navigation";
import { pointImagesAtBridge, serveImagesFromBridge } from "./images";
import { installPageLeave } from "./pageLeave";
import { DocumentPoller, startPolling } from "./polling";
import { ScrollProgress } from "./ScrollProgress";
import "./browserDocument.css";

class BrowserDocumentSessionError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BrowserDocumentSessionError";
  }
}

const bridgeDocumentKey = (token: string) => ["bridge-document", token] as const;

interface ErrorScreen {
  title: string;
  hint?: string;
  retry: boolean;
}

function errorScreenFor(error: unknown): ErrorScreen {
  const kind = isBridgeClientError(error) ? error.kind : undefined;
  if (kind === "deleted")
    return {
      title: "This document was moved or deleted",
      hint: "The file this link points to is no longer on disk.",
      retry: true,
    };
  if (kind === "unknown-token")
    return {
      title: "This link isn't available",
      hint: "Ask your agent to share the file again to get a fresh link.",
      retry: false,
    };
  if (kind === "not-text")
    return {
      title: "This document isn't text",
      hint: "The file this link points to isn't UTF-8 text, so Lirn can't show it.",
      retry: true,
    };
  if (kind === "unavailable")
    return { title: "Can't reach Lirn", hint: "Lirn may be starting up. Try again in a moment.", retry: true };
  return { title: "Document unavailable", retry: true };
}

// Reads the document once per token and seeds the file cache and baseline
// of its virtual path.
async function loadDocument(token: string): Promise<BridgeDocumentBody> {
  const body = await bridgeClient.read(token);
  if (body.fileStatus === "deleted") throw new BridgeClientError("deleted", "Lirn bridge document was deleted");
  const path = bridgePathFor(token, body.displayName);
  if (getCachedContent(path) === undefined) setCachedContent(path, body.content);
  if (!getBaseline(path)) adoptDiskVersion(path, { content: body.content, hash: body.hash, mtime: body.mtime });
  return body;
}

function useDocumentNavigation() {
  const router = useRouter();
  const location = useRouterState({ select: (s) => s.location });
  useEffect(() => noteLocation(location.pathname, location.state), [location]);
  return useMemo(
    () => (token: string) =>
      navigateToDocument(
        token,
        (docToken, state) => void router.navigate({ to: "/d/$docToken", params: { docToken }, state: state as never }),
      ),
    [router],
  );
}

function Message({ screen, onRetry }: { screen: ErrorScreen; onRetry: () => void }) {
  return (
    <div className="browser-document__message" role="alert">
      <h1>{screen.title}</h1>
      {screen.hint ? <p>{screen.hint}</p> : null}
      {screen.retry ? (
        <button type="button" className="lirn-button" onClick={onRetry}>
          Retry
        </button>
      ) : null}
    </div>
  );
}

function LoadedDocument({
  token,
  body,
  navigate,
}: {
  token: string;
  body: BridgeDocumentBody;
  navigate: (token: string) => void;
}) {
  const path = bridgePathFor(token, body.displayName);
  const failed = useSaveStatusStore((s) => path in s.failedFiles);
  const viewport = useRef<HTMLDivElement>(null);

  // The bridge titles the page it serves; a document reached by a link
  // takes the same form.
  useEffect(() => {
    document.title = `Lirn \u2014 ${body.displayName}`;
  }, [body.displayName]);

  // Set while rendering, before the editor below draws its first image.
  useMemo(() => serveImagesFromBridge(token), [token]);

  useEffect(() => {
    const poller = new DocumentPoller(token, path, { fileStatus: body.fileStatus, hash: body.hash, mtime: body.mtime });
    const stop = startPolling(poller);
    const leave = installPageLeave(token, path);
    const images = viewport.current ? pointImagesAtBridge(viewport.current, token) : () => {};
    return () => {
      stop();
      leave();
      images();
    };
  }, [token, path, body]);

  // The shared pop-ups (the link editor's Open, the formula and picker) and
  // the editors' own link following go through the bridge on this page.
  useEffect(() => {
    const deps = { token, navigate };
    setLinkFollower({ canFollow: isFollowableRelativeLink, follow: (href) => followRelativeLink(href, deps) });
    setWikilinkOpener((name) => followWikiLink(name, deps));
    return () => {
      setLinkFollower(null);
      setWikilinkOpener(null);
    };
  }, [token, navigate]);

  // A primary-modifier press on a note link or a wiki link follows it; the
  // page is the only follower here, so the editor never sees that press or
  // its click.
  const onMouseDownCapture = (e: React.MouseEvent) => {
    const link = linkUnder(e);
    if (!link) return;
    e.preventDefault();
    e.stopPropagation();
    const deps = { token, navigate };
    void (link.kind === "relative" ? followRelativeLink(link.target, deps) : followWikiLink(link.target, deps));
  };
  const onClickCapture = (e: React.MouseEvent) => {
    if (!linkUnder(e)) return;
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <>
      <Header
        token={token}
        state={failed ? "needs-attention" : "ready"}
        displayName={body.displayName}
        displayPath={body.displayPath}
      />
      <div className="browser-document__panes">
        <div
          ref={viewport}
          className="editor-area__content browser-document__viewport"
          data-active="true"
          onMouseDownCapture={onMouseDownCapture}
          onClickCapture={onClickCapture}
        >
          <FileEditor filePath={path} workspacePath="" displayName={body.displayName} active />
        </div>
        <FailureBanner filePath={path} deletedActions="browser" variant="toast" />
        <ConflictCard filePath={path} />
        <ScrollProgress viewport={viewport} />
        <DocumentStats filePath={path} />
      </div>
      <LinkPopups />
    </>
  );
}

function linkUnder(e: React.MouseEvent): { kind: "relative" | "wiki"; target: string } | null {
  if (e.button !== 0 || !(isMacPlatform() ? e.metaKey : e.ctrlKey)) return null;
  const el = e.target instanceof Element ? e.target : null;
  if (!el?.closest(".ProseMirror")) return null;
  const href = el.closest("a[href]")?.getAttribute("href");
  if (href) return isFollowableRelativeLink(href) ? { kind: "relative", target: href } : null;
  const wiki =
    el.closest<HTMLElement>("[data-wikilink-target]")?.dataset.wikilinkTarget ??
    el.closest<HTMLElement>("[data-wikilink]")?.dataset.wikilink ??
    wikiTargetUnder(e.clientX, e.clientY);
  return wiki ? { kind: "wiki", target: wiki } : null;
}

function wikiTargetUnder(x: number, y: number): string | null {
  const caret = document.caretRangeFromPoint?.(x, y);
  const node = caret?.startContainer;
  if (!node || node.nodeType !== Node.TEXT_NODE) return null;
  return wikiTargetAt(node.textContent ?? "", caret.startOffset);
}

export function DocumentSession({ token, navigate }: { token: string; navigate: (token: string) => void }) {
  const query = useQuery({
    queryKey: bridgeDocumentKey(token),
    queryFn: () => loadDocument(token),
    retry: false,
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
  if (query.isPending)
    return (
      <>
        <Header token={token} state="loading" />
        <div className="browser-document__panes">
          <div className="browser-document__message browser-document__message--quiet">Loading...</div>
        </div>
      </>
    );
  if (query.isError)
    return (
      <>
        <Header token={token} state="unavailable" />
        <div className="browser-document__panes">
          <Message screen={errorScreenFor(query.error)} onRetry={() => void query.refetch()} />
        </div>
      </>
    );
  return <LoadedDocument token={token} body={query.data} navigate={navigate} />;
}

// Ctrl+F (Cmd+F on a Mac) opens the editor's find bar, not the browser's;
// Ctrl+K over a selection opens the link editor (the page has no palette).
function useEditorKeys() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mac = isMacPlatform();
      const primary = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
      if (!primary || e.shiftKey || e.altKey) return;
      const key = e.key.toLowerCase();
      if (key === "f") openFindBar();
      else if (key !== "k" || !openLinkEditorForSelection()) return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

export default function BrowserDocumentLayout() {
  const params = useParams({ strict: false }) as { docToken?: string };
  const token = (params.docToken ?? "").trim();
  const navigate = useDocumentNavigation();
  useEditorKeys();
  if (token === "") throw new BrowserDocumentSessionError("Browser document token is missing");
  return (
    <div className="lirn-browser-document">
      <DocumentSession key={token} token={token} navigate={navigate} />
    </div>
  );
}
