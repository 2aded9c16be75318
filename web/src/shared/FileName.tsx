import { splitDisplayName } from "./fileKinds";

export function FileName({ name }: { name: string }) {
  const { base, extension } = splitDisplayName(name);
  return (
    <span className="lirn-file-name">
      <span className="lirn-file-name__base">{base}</span>
      {extension ? <span className="lirn-file-name__ext">{extension}</span> : null}
    </span>
  );
}
