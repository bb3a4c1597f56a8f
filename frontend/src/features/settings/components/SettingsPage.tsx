import PlaceholderPage from "../../../components/PlaceholderPage";

// Still to come: the title only.
export default function SettingsPage() {
  return <PlaceholderPage titleKey="settings.title" />;
}
