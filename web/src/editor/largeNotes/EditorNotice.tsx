// A line above a note that opened in another view than usual, saying why.
export function EditorNotice({ text }: { text: string }) {
  return (
    <div className="editor-notice" role="status">
      {text}
    </div>
  );
}
