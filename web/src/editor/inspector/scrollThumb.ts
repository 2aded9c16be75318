// The inspector panel's own scroll thumb: where it sits on the track below
// the header, and how far a drag of it scrolls the panel.
export interface PanelMetrics {
  scrollHeight: number;
  clientHeight: number;
  scrollTop: number;
  headerBlock: number; // from the panel's top to the end of its header
}

export interface ThumbGeometry {
  top: number;
  length: number;
  // Panel pixels scrolled per pixel of thumb movement.
  ratio: number;
}

const TRACK_END_GAP = 12;
const MIN_SCROLL = 4;
const MIN_TRACK = 48;
const MIN_THUMB = 32;

export function thumbGeometry(m: PanelMetrics): ThumbGeometry | null {
  const range = m.scrollHeight - m.clientHeight;
  const track = m.clientHeight - m.headerBlock - TRACK_END_GAP;
  if (range < MIN_SCROLL || track < MIN_TRACK) return null;
  const length = Math.min(track, Math.max(MIN_THUMB, (track * m.clientHeight) / m.scrollHeight));
  const travel = track - length;
  const at = Math.min(1, Math.max(0, m.scrollTop / range));
  return {
    top: m.headerBlock + travel * at,
    length,
    ratio: travel > 0 ? range / travel : 0,
  };
}
